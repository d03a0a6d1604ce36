#include "CModelApp.h"

// The one application object, constructed before main runs.
static CModelApp theApp;

int main(int argc, char** argv) {
    return toolkitMain(argc, argv);
}
