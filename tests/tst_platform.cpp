/*
 * An empty GUI-less test with no test slots.
 */
#include <QTest>
class TestPlatform : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
