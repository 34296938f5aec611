// Linked with every object of one library and only what that library may
// use; the link fails when it calls into the shell or a sibling. The header
// that says what the library offers is compiled here with only the
// library's include paths, so it stands on its own.
#ifdef LIBRARY_HEADER
#include LIBRARY_HEADER
#endif

int main() {
  return 0;
}
