/*
 * Calls KeepFrameMemoryInProcess before the application exists, then returns Run's exit code.
 */
#include "app/LoomwickApp.h"
#include "pipeline/MakeAnimation.h"

int main(int argc, char** argv)
{
    KeepFrameMemoryInProcess();
    CLoomwickApp app(argc, argv);
    return app.Run();
}
