/*
 * Builds the help text and reads the options that belong to no other subsystem from the raw
 * argument list. The text fills in the family name, version and the build's cloud URL. Each reader
 * skips argument 0 and compares strings exactly, so "--help=x" asks for nothing.
 */
#include "CommandLine.h"

#include "AppConstants.h"

namespace {

const QString kCloudUrlOption = QStringLiteral("--cloud-url=");

} // namespace

QString tonwickUsage()
{
    return QStringLiteral(
               "Usage: tonwick [OPTION]...\n"
               "%1 %2: ear training and music theory, one learner at a time.\n"
               "\n"
               "Options:\n"
               "  --cloud-url=URL        base URL of the class service the classroom edition (EDU)\n"
               "                         signs in to (this build: %3)\n"
               "  --log-console          copy the log to standard error\n"
               "  --log-level=LEVEL      log threshold: trace, debug, info, warn, error or fatal\n"
               "  --debug-mode           turn on the debug features\n"
               "  --use-bin-resources    read the UI pages from the build tree's course.dat\n"
               "  -h, --help             show this text and exit\n")
        .arg(QStringLiteral(TONWICK_FAMILY_NAME), QStringLiteral(TONWICK_VERSION), QStringLiteral(TONWICK_CLOUD_URL));
}

bool wantsUsage(const QStringList& arguments)
{
    // Starting at 1 skips the program's own path.
    for (int i = 1; i < arguments.size(); ++i)
        if (arguments.at(i) == QLatin1String("--help") || arguments.at(i) == QLatin1String("-h"))
            return true;
    return false;
}

QString cloudUrlFromArguments(const QStringList& arguments)
{
    QString url = QStringLiteral(TONWICK_CLOUD_URL);
    // Later matches overwrite earlier ones, so the last option wins. For example,
    // "--cloud-url=host:9000" gives "host:9000", and "--cloud-url=" alone gives an empty URL
    // rather than the default.
    for (int i = 1; i < arguments.size(); ++i)
        if (arguments.at(i).startsWith(kCloudUrlOption))
            url = arguments.at(i).mid(kCloudUrlOption.size());
    return url;
}
