# Loader sources of lzma/ (see cmake/sources.cmake).
