// A shared library that loads but has no plugin entry point.
extern "C" __attribute__((visibility("default"))) int NotAPluginEntryPoint()
{
    return 1;
}
