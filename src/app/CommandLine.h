// The program's command-line options: the "--help" text and the options read at start-up that
// belong to no other subsystem.
#pragma once

#include <QString>
#include <QStringList>

// The "--help" text: every option the program understands.
QString tonwickUsage();
// True when the arguments ask for the help text ("--help" or "-h"); the program then prints it
// and ends without starting.
bool wantsUsage(const QStringList& arguments);
// The class service base URL of the classroom edition: the last "--cloud-url=URL" argument, else
// the build's TONWICK_CLOUD_URL.
QString cloudUrlFromArguments(const QStringList& arguments);
