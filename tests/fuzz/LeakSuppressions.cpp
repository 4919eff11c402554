// Leaks the fuzz targets' leak check must not stop at: fontconfig keeps its configuration and
// caches for the life of the process, and Qt's font database hands them over once at start.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
