// Where the user's settings file is kept: under the desktop's configuration
// folder, as the environment names it at the moment of asking, beside the
// remembered output device.
#include <QDir>
#include <QTest>

#include "userfiles/remembered_device.h"
#include "userfiles/user_settings_file.h"

// Each row puts its own HOME and XDG_CONFIG_HOME in place, asks for the paths, and compares them
// with the row's folder. The rows share one process, so an answer remembered from an earlier row
// would fail a later one.
class UserSettingsFileTest : public QObject {
    Q_OBJECT
private slots:
    void followsTheConfigurationFolder_data()
    {
        QTest::addColumn<QByteArray>("xdgConfigHome"); // "-": unset
        QTest::addColumn<QString>("folder");
        QTest::newRow("unset: ~/.config") << QByteArray("-") << QStringLiteral("/home/someone/.config/tonolad");
        QTest::newRow("empty: ~/.config") << QByteArray("") << QStringLiteral("/home/someone/.config/tonolad");
        // Here HOME plays no part: /srv/conf gives /srv/conf/tonolad/tonolad.dat.
        QTest::newRow("an absolute folder") << QByteArray("/srv/conf") << QStringLiteral("/srv/conf/tonolad");
        // Relative values are to be ignored: never below the current folder.
        QTest::newRow("relative: ignored") << QByteArray("conf") << QStringLiteral("/home/someone/.config/tonolad");
    }

    void followsTheConfigurationFolder()
    {
        QFETCH(QByteArray, xdgConfigHome);
        QFETCH(QString, folder);
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        // qgetenv returns an empty array for both an unset and an empty variable, so this flag
        // decides whether to set it again or remove it.
        const bool hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        qputenv("HOME", "/home/someone");
        if (xdgConfigHome == "-")
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", xdgConfigHome);

        const QString settings = tonolad::userfiles::UserSettingsFile();
        const QString device = tonolad::userfiles::RememberedDeviceFile();
        const std::string path = tonolad::userfiles::UserSettingsPath();

        // The environment goes back before the comparisons, because a failing QCOMPARE returns at
        // once and would skip the restoring.
        qputenv("HOME", oldHome);
        if (hadConfig)
            qputenv("XDG_CONFIG_HOME", oldConfig);
        else
            qunsetenv("XDG_CONFIG_HOME");

        QCOMPARE(settings, folder + QStringLiteral("/tonolad.dat"));
        QCOMPARE(device, folder + QStringLiteral("/tonolad.conf"));
        // fromStdString reads the bytes as UTF-8, so both forms must name the same file.
        QCOMPARE(QString::fromStdString(path), settings);
    }
};

QTEST_GUILESS_MAIN(UserSettingsFileTest)
#include "userfiles_user_settings_file_test.moc"
