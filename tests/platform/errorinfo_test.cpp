// Error information: the object CreateErrorInfo makes and the calling thread's slot.
#include <gtest/gtest.h>

#include <thread>

#include "test_support.h"
#include "tqplatform/comptr.h"

namespace {

using tq::test::Hr;
using tq::test::Utf8;

const GUID kSomeInterface = {
    0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

// Error information that only counts references, so that the slot's handling of them shows.
class CountingErrorInfo final : public tq::test::Counting<IErrorInfo> {
  public:
    HRESULT STDMETHODCALLTYPE GetGUID(GUID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSource(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDescription(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD*) override { return E_NOTIMPL; }
};

// The objects outlive the slot's last use: a failed test may leave one in the slot.
class ErrorInfoSlot : public ::testing::Test {
  protected:
    void SetUp() override { SetErrorInfo(0, nullptr); }
    void TearDown() override { SetErrorInfo(0, nullptr); }

    CountingErrorInfo first_;
    CountingErrorInfo second_;
};

TEST(CreateErrorInfo, RoundTrip) {
    ComPtr<ICreateErrorInfo> create;
    ASSERT_HR(S_OK, CreateErrorInfo(create.Put()));
    ASSERT_TRUE(create);

    OLECHAR source[] = OLESTR("Tq.Source");
    OLECHAR description[] = OLESTR("Something failed");
    OLECHAR help_file[] = OLESTR("help.chm");
    EXPECT_HR(S_OK, create->SetGUID(kSomeInterface));
    EXPECT_HR(S_OK, create->SetSource(source));
    EXPECT_HR(S_OK, create->SetDescription(description));
    EXPECT_HR(S_OK, create->SetHelpFile(help_file));
    EXPECT_HR(S_OK, create->SetHelpContext(4711));
    // The object keeps copies, not the caller's buffers.
    source[0] = 'X';

    ComPtr<IErrorInfo> info = create.As<IErrorInfo>();
    ASSERT_TRUE(info);
    GUID guid = GUID_NULL;
    EXPECT_HR(S_OK, info->GetGUID(&guid));
    EXPECT_TRUE(IsEqualGUID(guid, kSomeInterface));
    UniqueBstr text;
    EXPECT_HR(S_OK, info->GetSource(text.Put()));
    EXPECT_EQ(Utf8(text.Get()), "Tq.Source");
    EXPECT_HR(S_OK, info->GetDescription(text.Put()));
    EXPECT_EQ(Utf8(text.Get()), "Something failed");
    EXPECT_HR(S_OK, info->GetHelpFile(text.Put()));
    EXPECT_EQ(Utf8(text.Get()), "help.chm");
    DWORD context = 0;
    EXPECT_HR(S_OK, info->GetHelpContext(&context));
    EXPECT_EQ(context, 4711U);

    UniqueBstr again;
    EXPECT_HR(S_OK, info->GetHelpFile(again.Put()));
    EXPECT_NE(again.Get(), text.Get()) << "each Get hands out a string of its own";

    ComPtr<ICreateErrorInfo> back = info.As<ICreateErrorInfo>();
    EXPECT_EQ(back.Get(), create.Get());
}

TEST(CreateErrorInfo, Defaults) {
    ComPtr<ICreateErrorInfo> create;
    ASSERT_HR(S_OK, CreateErrorInfo(create.Put()));
    ComPtr<IErrorInfo> info = create.As<IErrorInfo>();
    ASSERT_TRUE(info);
    GUID guid = kSomeInterface;
    EXPECT_HR(S_OK, info->GetGUID(&guid));
    EXPECT_TRUE(IsEqualGUID(guid, GUID_NULL));
    UniqueBstr text = tq::test::MakeBstr("placeholder");
    EXPECT_HR(S_OK, info->GetDescription(text.Put()));
    EXPECT_TRUE(text.IsNull());
    DWORD context = 99;
    EXPECT_HR(S_OK, info->GetHelpContext(&context));
    EXPECT_EQ(context, 0U);
}

TEST_F(ErrorInfoSlot, EmptySlotGivesFalse) {
    IErrorInfo* info = reinterpret_cast<IErrorInfo*>(&info);
    EXPECT_HR(S_FALSE, GetErrorInfo(0, &info));
    EXPECT_EQ(info, nullptr);
}

TEST_F(ErrorInfoSlot, InvalidArguments) {
    CountingErrorInfo& info = first_;
    EXPECT_HR(E_INVALIDARG, GetErrorInfo(0, nullptr));
    EXPECT_HR(E_INVALIDARG, SetErrorInfo(1, &info));
    IErrorInfo* out = nullptr;
    EXPECT_HR(E_INVALIDARG, GetErrorInfo(1, &out));
    EXPECT_EQ(info.References(), 1U);
}

TEST_F(ErrorInfoSlot, GetHandsOverTheReferenceAndClears) {
    CountingErrorInfo& info = first_;
    ASSERT_HR(S_OK, SetErrorInfo(0, &info));
    EXPECT_EQ(info.References(), 2U);

    IErrorInfo* taken = nullptr;
    ASSERT_HR(S_OK, GetErrorInfo(0, &taken));
    EXPECT_EQ(taken, &info);
    EXPECT_EQ(info.References(), 2U);
    taken->Release();

    IErrorInfo* again = nullptr;
    EXPECT_HR(S_FALSE, GetErrorInfo(0, &again));
    EXPECT_EQ(again, nullptr);
    EXPECT_EQ(info.References(), 1U);
}

TEST_F(ErrorInfoSlot, SetReplacesAndNullClears) {
    CountingErrorInfo& first = first_;
    CountingErrorInfo& second = second_;
    ASSERT_HR(S_OK, SetErrorInfo(0, &first));
    ASSERT_HR(S_OK, SetErrorInfo(0, &second));
    EXPECT_EQ(first.References(), 1U);
    EXPECT_EQ(second.References(), 2U);
    ASSERT_HR(S_OK, SetErrorInfo(0, nullptr));
    EXPECT_EQ(second.References(), 1U);
    IErrorInfo* out = nullptr;
    EXPECT_HR(S_FALSE, GetErrorInfo(0, &out));
}

TEST_F(ErrorInfoSlot, EachThreadHasItsOwn) {
    CountingErrorInfo& mine = first_;
    CountingErrorInfo& theirs = second_;
    ASSERT_HR(S_OK, SetErrorInfo(0, &mine));

    Hr seen_there{E_UNEXPECTED};
    IErrorInfo* found_there = &theirs;
    Hr taken_there{E_UNEXPECTED};
    IErrorInfo* own_there = nullptr;
    std::thread other([&] {
        seen_there.value = GetErrorInfo(0, &found_there);
        SetErrorInfo(0, &theirs);
        taken_there.value = GetErrorInfo(0, &own_there);
        if (own_there != nullptr) {
            own_there->Release();
        }
    });
    other.join();
    EXPECT_EQ(seen_there, Hr{S_FALSE});
    EXPECT_EQ(found_there, nullptr);
    EXPECT_EQ(taken_there, Hr{S_OK});
    EXPECT_EQ(own_there, &theirs);
    EXPECT_EQ(theirs.References(), 1U);

    IErrorInfo* here = nullptr;
    ASSERT_HR(S_OK, GetErrorInfo(0, &here));
    EXPECT_EQ(here, &mine);
    here->Release();
    EXPECT_EQ(mine.References(), 1U);
}

}  // namespace
