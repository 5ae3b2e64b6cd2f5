# Loader sources of console/ (see cmake/sources.cmake).
