#include "app/LoomwickApp.h"
#include "build/MakeAnimation.h"

int main(int argc, char** argv)
{
    KeepFrameMemoryInProcess();
    CLoomwickApp app(argc, argv);
    return app.Run();
}
