// tonolad_accessible_tree: starts the window program in a desktop session of
// its own (support/access_session.h) on the example settings and prints its
// accessible tree as a screen reader gets it over AT-SPI: one object a line,
// role, «name», value or text, states of note, keys.
//
//   build/tests/access/tonolad_accessible_tree > tree.txt
#include <cstdio>
#include <iostream>

#include "support/access_session.h"
#include "support/program_in_session.h"

int main()
{
    using namespace tonolad::access;
    std::string error;
    AccessSession* session = SharedSession(&error);
    if (session == nullptr) {
        std::cerr << "session: " << error << '\n';
        return 1;
    }
    ProgramInSession program(*session);
    if (!program.Start(ExampleSettingsLines())) {
        std::cerr << "program: " << program.Error() << '\n';
        return 1;
    }
    const std::optional<Node> tree = program.WaitForWindow();
    if (!tree) {
        std::cerr << "the window did not come up\n" << program.Log();
        return 1;
    }
    std::cout << DescribeTree(*tree);
    return 0;
}
