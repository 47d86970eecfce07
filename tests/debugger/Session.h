// A Lua state opened through the debugger client against a front end that
// the test plays on a thread of its own.
#pragma once
#include "Debugger/Context.h"
#include "Debugger/ContextTable.h"
#include "Debugger/LDB.h"
#include "tests/debugger/FrontEnd.h"
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <thread>

namespace DebuggerTest
{
class DebuggerSession : public ::testing::Test
{
protected:
    // Opens the context; setup runs on the front end's side after the
    // connection is confirmed and before Start, so what it sends is in place
    // before the first line runs.
    void Open(const std::function<void()>& setup = {})
    {
        frontEnd.Use();
        std::thread accepting(
            [&]
            {
                ASSERT_TRUE(frontEnd.Accept());
                if (setup)
                    setup();
                frontEnd.Send(LDB::COMMAND_START);
            });
        L = NewState();
        int opened = LDB::OpenContext(L);
        accepting.join();
        ASSERT_EQ(0, opened);
        context = LDB::Detail::ContextTable::GetInstance().Find(L);
        ASSERT_NE(nullptr, context);
        ASSERT_TRUE(LDB::IsConnected(L));
        ASSERT_NE(nullptr, lua_gethook(L));
    }

    // Runs code named "@test.lua" through LDB::PCall while play acts as the
    // front end. When play gives up (returns false) it closes the
    // connection, which ends a stopped script instead of leaving it waiting.
    int Run(const char* code, const std::function<bool()>& play)
    {
        EXPECT_EQ(0, luaL_loadbuffer(L, code, std::strlen(code), "@test.lua"));
        std::thread frontEndThread(
            [&]
            {
                if (!play())
                {
                    ADD_FAILURE() << "the front end gave up";
                    frontEnd.Close();
                }
            });
        int status = LDB::PCall(L, 0, 0, 0);
        frontEndThread.join();
        return status;
    }

    virtual lua_State* NewState() { return luaL_newstate(); }

    void TearDown() override
    {
        if (L)
            LDB::CloseContext(L);
    }

    FrontEnd frontEnd;
    lua_State* L = nullptr;
    LDB::Detail::Context* context = nullptr;
};
} // namespace DebuggerTest
