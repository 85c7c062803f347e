// Runs as a program of its own: it replaces the global allocation functions to make allocations fail on demand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "data/json_node.h"
#include "data/json_parser.h"
#include "data/json_writer.h"

namespace {

thread_local long g_allocationsBeforeFailure = -1;  // -1: never fail

void* Allocate(std::size_t size) {
    if (g_allocationsBeforeFailure >= 0 && g_allocationsBeforeFailure-- == 0) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace tavlok {
namespace {

// Fails the allocation after `count` successful ones, for the lifetime of the object.
class FailAllocationAfter {
public:
    explicit FailAllocationAfter(long count) { g_allocationsBeforeFailure = count; }
    ~FailAllocationAfter() { g_allocationsBeforeFailure = -1; }
};

// Every allocation of a parse is made to fail in turn: each time the parse reports ParseOutOfMemory, leaves the
// target empty, keeps what others hold of it, and leaks nothing (the leak checker runs at exit).
TEST(JsonParserOutOfMemory, EveryFailedAllocationEmptiesTheTargetAndLeaksNothing) {
    // Enough members in one object that it gets a key index, which must fail cleanly too.
    const std::u16string text =
        uR"({"obj":{"a":[1,"two",{"b\n":null,"c":1.5}],"d":"x\"y","e":{"f":[[]]},)"
        uR"("k1":0,"k2":0,"k3":0,"k4":0,"k5":0,"k6":0,"k7":0,"k8":0,"k9":0}})";
    for (bool merge : {false, true}) {
        std::u16string complete;
        for (long count = 0;; ++count) {
            ASSERT_LT(count, 100'000);
            JsonRef target = NewObjectNode();
            PutChild(target.get(), u"old", NewIntegerNode(1));
            JsonRef held = JsonRef::Share(FindMember(target.get(), u"old"));
            JsonParseResult code;
            {
                FailAllocationAfter failure(count);
                code = merge ? ParseJsonTextForMerge(target.get(), text, true) : ParseJsonText(target.get(), text, true);
            }
            if (code == ParseOk) {
                complete = NodeToWideText(target.get(), false, true);
                break;
            }
            ASSERT_EQ(ParseOutOfMemory, code) << "failing allocation " << count;
            EXPECT_EQ(0, ChildCount(target.get()));
            EXPECT_EQ(1, held->integerValue());
            EXPECT_EQ(nullptr, held->parent());
        }
        EXPECT_EQ(text, complete);
    }
}

}  // namespace
}  // namespace tavlok
