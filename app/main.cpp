#include "app/CModelApp.h"

namespace ombrive {

// The one application object, constructed before main runs.
static CModelApp theApp;

} // namespace ombrive

using namespace ombrive;

int main(int argc, char** argv) {
    return toolkitMain(argc, argv);
}
