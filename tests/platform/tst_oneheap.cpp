// support::shareOneHeap: threads started afterwards allocate from the one
// heap of the main thread, and what they allocate stays theirs. Each case runs
// in a child process of its own, started before anything made a thread, and
// counts the heaps the C library reports.
#include "support/heap.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

const char childOption[] = "--heaps-child";
constexpr int threadCount = 4;
constexpr std::size_t blockSize = 4096;

// The number of heaps (arenas) malloc_info reports.
int heapCount()
{
    char *text = nullptr;
    std::size_t size = 0;
    FILE *stream = open_memstream(&text, &size);
    if (!stream)
        return -1;
    malloc_info(0, stream);
    std::fclose(stream);
    int count = 0;
    for (const char *at = text; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at)
        ++count;
    std::free(text);
    return count;
}

// Starts threads that each allocate, fill and free blocks and keep one block
// filled with their own number; prints "<heaps> <blocks intact>".
int runChild(bool shared)
{
    if (shared)
        support::shareOneHeap();
    std::vector<unsigned char *> kept(threadCount, nullptr);
    std::vector<std::thread> threads;
    for (int n = 0; n < threadCount; ++n) {
        threads.emplace_back([n, &kept] {
            for (int round = 0; round < 100; ++round) {
                auto *scratch = static_cast<unsigned char *>(std::malloc(blockSize));
                std::memset(scratch, round, blockSize);
                std::free(scratch);
            }
            auto *block = static_cast<unsigned char *>(std::malloc(blockSize));
            std::memset(block, n + 1, blockSize);
            kept[n] = block;
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    int intact = 0;
    for (int n = 0; n < threadCount; ++n) {
        bool same = true;
        for (std::size_t i = 0; i < blockSize; ++i)
            same = same && kept[n][i] == n + 1;
        intact += same ? 1 : 0;
        std::free(kept[n]);
    }
    std::printf("%d %d\n", heapCount(), intact);
    return 0;
}

} // namespace

class TestOneHeap : public QObject
{
    Q_OBJECT

private slots:
    void threadsShareTheHeap_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("oneHeap");
        QTest::newRow("shared after shareOneHeap") << "shared" << true;
        // Without the call each thread gets an arena of its own; this row
        // shows that the count above can tell the two apart.
        QTest::newRow("own arenas without it") << "own" << false;
    }

    void threadsShareTheHeap()
    {
#ifdef __SANITIZE_ADDRESS__
        QSKIP("under AddressSanitizer the C library's heaps are not the ones in use");
#endif
        QFETCH(QString, mode);
        QFETCH(bool, oneHeap);
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QLatin1String(childOption), mode});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        const QStringList fields =
            QString::fromLatin1(child.readAllStandardOutput()).simplified().split(QLatin1Char(' '));
        QCOMPARE(fields.size(), 2);
        const int heaps = fields[0].toInt();
        QCOMPARE(fields[1].toInt(), threadCount); // every thread's block kept what it wrote
        if (oneHeap)
            QCOMPARE(heaps, 1);
        else
            QVERIFY2(heaps > 1, qPrintable(QStringLiteral("heaps: %1").arg(heaps)));
    }
};

int main(int argc, char *argv[])
{
    // The child starts no Qt at all, so no thread exists before the call.
    if (argc == 3 && std::strcmp(argv[1], childOption) == 0)
        return runChild(std::strcmp(argv[2], "shared") == 0);
    QCoreApplication app(argc, argv);
    TestOneHeap test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_oneheap.moc"
