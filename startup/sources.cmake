# Loader sources of startup/ (see cmake/sources.cmake).
