// A module that loads but offers no sound output entry point: what an old or
// foreign file under the module's name looks like to the loader.
extern "C" __attribute__((visibility("default"))) int trovix_sound_output_fixture() { return 1; }
