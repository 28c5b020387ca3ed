// kvfix: the platform's start-up (the run time and the console), then the program.
#include "driver/rebuild.h"
#include "platform/platform_start.h"
#include "usage.h"

int main(int argc, char** argv) {
    AnswerInformationRequest(argc, argv);
    if (!StartPlatform(argc, argv)) return 1;
    RunProgram(ThisBuildTables());
}
