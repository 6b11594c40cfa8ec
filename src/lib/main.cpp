/*
 * Starts the program: command-line answers first, then assembly, then the toolkit's run loop.
 */
#include "framework/gtk/run.hpp"
#include "lib/command_line.hpp"
#include "lib/startup.hpp"

int main(int argc, char** argv) {
    kestrune::answer_command_line(aerie::gtk::program_arguments(argc, argv));
    auto app = kestrune::assemble_application();
    aerie::gtk::run(std::move(app), argc, argv);
}
