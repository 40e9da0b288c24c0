// The editor's start has every thread allocate from the one pool of the main thread.
#include "ui/process_memory.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace test_process_memory {

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
namespace {

// Whether an address lies in the main thread's heap, as the kernel maps it.
bool in_main_heap(const void* p)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    for (const QByteArray& line : maps.readAll().split('\n')) {
        if (!line.endsWith("[heap]"))
            continue;
        const QList<QByteArray> range = line.split(' ').value(0).split('-');
        bool ok_from = false;
        bool ok_to = false;
        const auto from = std::uintptr_t(range.value(0).toULongLong(&ok_from, 16));
        const auto to = std::uintptr_t(range.value(1).toULongLong(&ok_to, 16));
        if (ok_from && ok_to && at >= from && at < to)
            return true;
    }
    return false;
}

long resident_kib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

} // namespace

// Memory freed amid memory still held stays with the process until it is given back: asked
// for after a burst of work, it goes back once the interface has been left alone, and asked
// for again and again meanwhile, it goes back once, after the last time.
TEST(ProcessMemory, FreedMemoryGoesBackOnceTheInterfaceIsLeftAlone)
{
    constexpr size_t CHUNK = 64 * 1024; // below the size the allocator maps on its own
    constexpr size_t CHUNKS = 1024;     // 64 MiB
    std::vector<void*> chunks;
    for (size_t i = 0; i < CHUNKS; ++i) {
        void* p = std::malloc(CHUNK);
        ASSERT_NE(p, nullptr);
        std::memset(p, 1, CHUNK);
        chunks.push_back(p);
    }
    // Held above the freed chunks, so that freeing them leaves no free top to cut off.
    void* above = std::malloc(CHUNK);
    std::memset(above, 1, CHUNK);
    for (void* p : chunks)
        std::free(p);
    const long kept = resident_kib();
    QElapsedTimer since_last_call;
    for (int i = 0; i < 3; ++i) {
        edit_orvel::ui::return_freed_memory_when_idle();
        since_last_call.start();
        QTest::qWait(100);
    }
    qint64 waited = -1;
    const bool went_back = QTest::qWaitFor(
        [&] {
            waited = since_last_call.elapsed();
            return resident_kib() < kept - 32 * 1024;
        },
        10000);
    std::free(above);
    ASSERT_TRUE(went_back) << "still " << resident_kib() << " KiB resident of " << kept;
    // The wait is a coarse timer's, which may end a twentieth early.
    EXPECT_GE(waited, edit_orvel::ui::RETURN_FREED_MEMORY_AFTER_MS * 9 / 10) << "given back before the last call's wait";
}

TEST(ProcessMemory, AThreadStartedAfterwardsAllocatesFromTheMainPool)
{
    edit_orvel::ui::share_one_allocator_pool();
    // Below the size the allocator maps on its own, so that it comes from a pool.
    void* from_thread = nullptr;
    std::thread([&from_thread] { from_thread = std::malloc(64 * 1024); }).join();
    ASSERT_NE(from_thread, nullptr);
    EXPECT_TRUE(in_main_heap(from_thread)) << "a pool of the thread's own holds what it allocated";
    std::free(from_thread);
}
#endif

} // namespace test_process_memory
