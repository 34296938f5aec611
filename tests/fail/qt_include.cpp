// Compiled once for the core and once for each subsystem, with only that
// target's own include paths: it must fail, because none of them may see Qt.
#include LAYER_HEADER

#include <QtCore/QString>

int main() {
  return QString().isEmpty() ? 0 : 1;
}
