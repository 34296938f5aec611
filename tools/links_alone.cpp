// Linked with every object of one subsystem and only what that subsystem may
// use; the link fails when the subsystem calls into the shell or a sibling.
int main() {
  return 0;
}
