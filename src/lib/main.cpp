#include "framework/gtk/run.hpp"
#include "lib/startup.hpp"

int main(int argc, char** argv) {
    auto app = kestrune::assemble_application();
    aerie::gtk::run(std::move(app), argc, argv);
}
