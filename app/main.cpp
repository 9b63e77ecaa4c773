#include "app/LoomwickApp.h"

int main(int argc, char** argv)
{
    CLoomwickApp app(argc, argv);
    return app.Run();
}
