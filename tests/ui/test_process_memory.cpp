// The editor's start has every thread allocate from the one pool of the main thread.
#include "ui/process_memory.h"

#include <QFile>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <thread>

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

} // namespace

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
