// The program entry: the window runs until it closes.
#include <clocale>
#include <cstdlib>

#include "platform/vcl/application/TApplication.h"
#include "ui/Main.h"

int main(int argc, char** argv) {
  // The user's short date format (unknown entries) comes from the host locale.
  std::setlocale(LC_ALL, "");
  vcl::Application->Initialize(argc, argv);
  vcl::Application->CreateForm(tamsel::Main);
  // A window whose description could not be read has been reported in a message box; the
  // program then has nothing to run, and says so in its status.
  const bool created = tamsel::Main != nullptr;
  vcl::Application->Run();
  tamsel::Main = nullptr;  // destroyed by Run with the application's other forms
  return created ? EXIT_SUCCESS : EXIT_FAILURE;
}
