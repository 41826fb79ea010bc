// Build step: writes the notification sounds into the folder given as the only
// argument (the folder of the program).
#include <exception>
#include <iostream>

#include "engine/notification_sounds.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: make_notification_sounds FOLDER\n";
        return 2;
    }
    try {
        velmora::write_notification_sounds(argv[1]);
    } catch (const std::exception& e) {
        std::cerr << "make_notification_sounds: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
