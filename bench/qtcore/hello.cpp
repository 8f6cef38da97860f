// The baseline of the start-up figures: a program that starts QtCore (its application object)
// and prints its version line, as "corvana --version" does.
#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::printf("hello %s\n", qVersion());
  return 0;
}
