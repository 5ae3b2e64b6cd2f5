# Loader sources of boot/ (see cmake/sources.cmake).
