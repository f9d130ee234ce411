#include "datapaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString DataPaths::demoCatalogue()
{
    // Relative to the program, so a package or `cmake --install --prefix`
    // anywhere finds its own copy without a path compiled in.
    const QString installed = QDir::cleanPath(QCoreApplication::applicationDirPath()
        + QStringLiteral("/" TALVEX_BIN_TO_DATA_DIR "/talvex/demo/catalogue.json"));
    if (QFileInfo::exists(installed))
        return installed;
    return QStringLiteral(TALVEX_SOURCE_DIR "/data/demo/catalogue.json");
}
