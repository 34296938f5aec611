// A plug-in with one entry point, for the plug-in loader's tests.
extern "C" __attribute__((visibility("default"))) int pomurino_test_plug_in_answer() {
  return 42;
}
