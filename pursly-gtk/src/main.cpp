// Process entry only: everything else starts in the application's "activate" handler.
#include "shell/startup.hpp"

int main(int argc, char* argv[]) { return pursly::run_application(argc, argv); }
