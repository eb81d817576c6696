// kivo-tool: the project's file formats on the command line (see docs/kivo-tool.md).
#include "command_line.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return kivo::tool::runCommandLine(arguments, std::cout, std::cerr);
}
