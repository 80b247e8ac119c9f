// A module that nothing else loads, so that loading it needs the loader's lock.
extern "C" __attribute__((visibility("default"))) int probeLateModuleLoaded() { return 1; }
