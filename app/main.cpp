/*
 * Program entry point: the result of runApplication becomes the exit status.
 */
#include "App/ui/ApplicationMain.hpp"

int main(int argc, char** argv) {
    return movlark::runApplication(argc, argv);
}
