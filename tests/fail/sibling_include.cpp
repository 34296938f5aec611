// Compiled with one library's include paths and a header of a library it
// does not link: it must fail, because the header is not found.
#include FORBIDDEN_HEADER

int main() {
  return 0;
}
