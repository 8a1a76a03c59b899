/*
 * Makes files, links and special entries in a temporary folder and checks what OutsideFile::open
 * answers for each, then what can be read through the object. In the table-driven test a row's
 * kind goes to makeEntry, which builds the entry, and the result is compared with the row's status
 * and size. The other tests write their own file and look at one point each: repeated reads,
 * growth after the open, names in raw bytes and handing over the descriptor. Each run has a fresh
 * folder, so no test depends on another.
 */
#include "platform/media/outsidefile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using platform::OutsideFile;

Q_DECLARE_METATYPE(OutsideFile::Status)

namespace {

// Makes the thing a row names at `path` inside `dir`.
void makeEntry(const QString &kind, const QTemporaryDir &dir, const QByteArray &path)
{
    // A failed check in here returns from the lambda alone. The QFile goes out of scope at its
    // end, so the bytes are on disk before the entry is opened.
    auto writeFile = [&](const QByteArray &name, qsizetype bytes) {
        QFile file(QString::fromLocal8Bit(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(bytes, 'x'));
    };
    // The sizes sit around the 4096-byte limit the test opens with. "missing" creates nothing, and
    // a kind without a branch fails the last check.
    if (kind == "file")
        writeFile(path, 1000);
    else if (kind == "empty")
        writeFile(path, 0);
    else if (kind == "at limit")
        writeFile(path, 4096);
    else if (kind == "over limit")
        writeFile(path, 4097);
    else if (kind == "fifo")
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    else if (kind == "link to fifo") {
        const QByteArray fifo = QFile::encodeName(dir.filePath("real-fifo"));
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        QCOMPARE(::symlink(fifo.constData(), path.constData()), 0);
    } else if (kind == "dangling link")
        QCOMPARE(::symlink("/nonexistent/quillmere", path.constData()), 0);
    else if (kind == "folder")
        QCOMPARE(::mkdir(path.constData(), 0700), 0);
    else if (kind == "socket") {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        // Zeroed, so the copied path stays terminated: the strict size check below leaves at least
        // one zero byte after it.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        QVERIFY(path.size() < qsizetype(sizeof address.sun_path));
        std::copy(path.begin(), path.end(), address.sun_path);
        // Binding creates the entry in the folder, and it stays there after the descriptor is
        // closed.
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        ::close(fd);
    } else if (kind == "device")
        QCOMPARE(::symlink("/dev/zero", path.constData()), 0);
    else
        QVERIFY(kind == "missing");
}

} // namespace

class TestOutsideFile : public QObject
{
    Q_OBJECT

private slots:
    void opensOnlyRegularFilesInTheLimit_data();
    void opensOnlyRegularFilesInTheLimit();
    void readsTheWholeFile();
    void refusesAFileThatGrewPastTheLimit();
    void opensAFolderNamedInRawBytes();
    void releaseHandsOverTheDescriptor();
};

void TestOutsideFile::opensOnlyRegularFilesInTheLimit_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<OutsideFile::Status>("status");
    QTest::addColumn<qint64>("size");

    QTest::newRow("regular file") << "file" << OutsideFile::Status::Open << qint64(1000);
    QTest::newRow("empty file") << "empty" << OutsideFile::Status::Open << qint64(0);
    QTest::newRow("file exactly at the limit") << "at limit" << OutsideFile::Status::Open << qint64(4096);
    // A refused file reports size 0, not its 4097 bytes.
    QTest::newRow("file one byte over the limit") << "over limit" << OutsideFile::Status::TooLarge << qint64(0);
    QTest::newRow("missing file") << "missing" << OutsideFile::Status::Missing << qint64(0);
    QTest::newRow("dangling link") << "dangling link" << OutsideFile::Status::Missing << qint64(0);
    QTest::newRow("fifo without a writer") << "fifo" << OutsideFile::Status::NotRegular << qint64(0);
    QTest::newRow("link to a fifo") << "link to fifo" << OutsideFile::Status::NotRegular << qint64(0);
    QTest::newRow("folder") << "folder" << OutsideFile::Status::NotRegular << qint64(0);
    // Opening a socket's path fails in the system call itself, so there is no descriptor to
    // examine and the status is Missing, not NotRegular.
    QTest::newRow("socket") << "socket" << OutsideFile::Status::Missing << qint64(0);
    // A device reports no length but /dev/zero never runs out, so a size check alone would not
    // keep it out.
    QTest::newRow("link to a character device") << "device" << OutsideFile::Status::NotRegular << qint64(0);
}

void TestOutsideFile::opensOnlyRegularFilesInTheLimit()
{
    QFETCH(QString, kind);
    QFETCH(OutsideFile::Status, status);
    QFETCH(qint64, size);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray path = QFile::encodeName(dir.filePath("1.jpg"));
    makeEntry(kind, dir, path);
    // A failed check in makeEntry leaves only that function, so the test has to stop here itself.
    if (QTest::currentTestFailed())
        return;

    QElapsedTimer clock;
    clock.start();
    const OutsideFile file = OutsideFile::open(path, 4096);
    // A FIFO with no writer would block an ordinary open for ever.
    QVERIFY2(clock.elapsed() < 1000, "the open waited");
    QCOMPARE(file.status(), status);
    QCOMPARE(file.isOpen(), status == OutsideFile::Status::Open);
    QCOMPARE(file.size(), size);
    // For the empty file this expects a value holding no bytes, distinct from the missing value of
    // a refused one.
    if (file.isOpen())
        QCOMPARE(file.readAll()->size(), size);
    else
        QVERIFY(!file.readAll().has_value());
}

void TestOutsideFile::readsTheWholeFile()
{
    QTemporaryDir dir;
    const QString name = dir.filePath("win.wav");
    QByteArray contents;
    // Since 7 is odd, each 256 bytes in a row hold every byte value once, zero included: i = 37
    // gives 259, kept as 3.
    for (int i = 0; i < 100000; ++i)
        contents.append(char(i * 7));
    QFile out(name);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(contents);
    out.close();

    const OutsideFile file = OutsideFile::open(QFile::encodeName(name), 1 << 20);
    QVERIFY(file.isOpen());
    QCOMPARE(file.readAll().value(), contents);
    // A second read starts from the beginning again.
    QCOMPARE(file.readAll().value(), contents);
}

void TestOutsideFile::refusesAFileThatGrewPastTheLimit()
{
    QTemporaryDir dir;
    const QString name = dir.filePath("1.jpg");
    QFile out(name);
    // Unbuffered, so each write reaches the file at once while it stays open here.
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    out.write(QByteArray(100, 'a'));

    const OutsideFile file = OutsideFile::open(QFile::encodeName(name), 200);
    QVERIFY(file.isOpen());
    // 100 bytes passed the limit of 200 at the open; now there are 250, which readAll has to
    // notice.
    out.write(QByteArray(150, 'b'));
    QVERIFY(!file.readAll().has_value());
}

void TestOutsideFile::opensAFolderNamedInRawBytes()
{
    QTemporaryDir dir;
    // "Mémoire" in Latin-1: not valid UTF-8, so no QString can name it.
    const QByteArray folder = QFile::encodeName(dir.path()) + "/M\xe9moire";
    QCOMPARE(::mkdir(folder.constData(), 0700), 0);
    const QByteArray path = folder + "/win.wav";
    FILE *out = std::fopen(path.constData(), "wb");
    QVERIFY(out);
    std::fputs("RIFF", out);
    std::fclose(out);

    const OutsideFile file = OutsideFile::open(path, 1024);
    QVERIFY(file.isOpen());
    QCOMPARE(file.readAll().value(), QByteArray("RIFF"));
    // QTemporaryDir cannot name the folder to remove it.
    QCOMPARE(::unlink(path.constData()), 0);
    // rmdir removes only an empty folder, so the file goes first.
    QCOMPARE(::rmdir(folder.constData()), 0);
}

void TestOutsideFile::releaseHandsOverTheDescriptor()
{
    QTemporaryDir dir;
    const QString name = dir.filePath("win.wav");
    QFile out(name);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("abc");
    out.close();

    OutsideFile file = OutsideFile::open(QFile::encodeName(name), 1024);
    // From here the test owns the descriptor and must close it.
    const int fd = file.release();
    QVERIFY(fd >= 0);
    QVERIFY(!file.isOpen());
    char buffer[3];
    QCOMPARE(::read(fd, buffer, 3), ssize_t(3));
    // Success shows that release left the descriptor open.
    QCOMPARE(::close(fd), 0);
}

QTEST_GUILESS_MAIN(TestOutsideFile)
#include "tst_outsidefile.moc"
