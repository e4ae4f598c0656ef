// A library for the tests of utils::LoadedLibrary, built with them: what a
// loaded C library offers, without depending on one of the system's.
extern "C" {

__attribute__((visibility("default"))) int loaded_library_fixture_answer() { return 42; }
}
