// A virtual CAN bus for network-management nodes, for tests.
//
// Each Tick(): every attached node ticks, in the order of attaching; then each
// message a node handed over (NmTick returned 1) reaches every other node as a
// frame with identifier 0x400 + the sender's node number, and the sender is
// confirmed. A node can be set not to be confirmed (its frames still reach the
// others) or to be muted (its frames get lost: neither delivered nor
// confirmed). Every handed-over message is logged with its tick.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

#include "cannmstd.h"

class NmVirtualBus {
public:
    struct Sent {
        int tick = 0;
        uint8_t source = 0;
        std::array<uint8_t, 8> data{};
        uint8_t Dest() const { return data[0]; }
        uint8_t Opcode() const { return data[1]; }
        uint8_t Type() const { return data[1] & 0x0F; }
    };

    // The frame a node with number `source` puts on the bus for `data`.
    static tCanMsg Frame(uint8_t source, const uint8_t* data)
    {
        tCanMsg msg{};
        msg.ID = 0x400u + source;
        msg.DLC = 8;
        for (int i = 0; i < 8; ++i)
            msg.Data[i] = data[i];
        return msg;
    }
    static tCanMsg Frame(uint8_t source, std::array<uint8_t, 8> data) { return Frame(source, data.data()); }

    void Attach(CCanNmStd& node) { nodes_.push_back({&node, true, false}); }
    void SetConfirm(const CCanNmStd& node, bool confirm) { Find(node).confirm = confirm; }
    void SetMuted(const CCanNmStd& node, bool muted) { Find(node).muted = muted; }

    // Called once per tick after the nodes ticked and before the messages go
    // out (a test uses it to inject frames of its own).
    void OnEveryTick(std::function<void(int tick)> fn) { everyTick_ = std::move(fn); }

    void Tick()
    {
        ++now_;
        std::vector<std::pair<Member*, Sent>> out;
        for (Member& m : nodes_) {
            if (m.node->NmTick() == 1) {
                Sent s;
                s.tick = now_;
                s.source = m.node->GetNodeId();
                const uint8_t* tx = m.node->GetTxMessage();
                for (int i = 0; i < 8; ++i)
                    s.data[i] = tx[i];
                log_.push_back(s);
                out.emplace_back(&m, s);
            }
        }
        if (everyTick_)
            everyTick_(now_);
        for (auto& [sender, s] : out) {
            if (sender->muted)
                continue;
            const tCanMsg frame = Frame(s.source, s.data);
            for (Member& m : nodes_)
                if (&m != sender)
                    m.node->NmReceive(frame);
            if (sender->confirm)
                sender->node->NmTxConfirm();
        }
    }

    void Run(int ticks)
    {
        for (int i = 0; i < ticks; ++i)
            Tick();
    }

    // Ticks until `done()` holds, at most `maxTicks` times; returns done().
    bool RunUntil(const std::function<bool()>& done, int maxTicks)
    {
        for (int i = 0; i < maxTicks && !done(); ++i)
            Tick();
        return done();
    }

    // Delivers a frame from outside to every attached node.
    void Inject(const tCanMsg& frame)
    {
        for (Member& m : nodes_)
            m.node->NmReceive(frame);
    }

    int Now() const { return now_; }
    const std::vector<Sent>& Log() const { return log_; }
    std::vector<Sent> SentBy(uint8_t source) const
    {
        std::vector<Sent> r;
        for (const Sent& s : log_)
            if (s.source == source)
                r.push_back(s);
        return r;
    }

private:
    struct Member {
        CCanNmStd* node;
        bool confirm;
        bool muted;
    };
    Member& Find(const CCanNmStd& node)
    {
        for (Member& m : nodes_)
            if (m.node == &node)
                return m;
        throw std::logic_error("node not attached to the bus");
    }

    std::vector<Member> nodes_;
    std::vector<Sent> log_;
    std::function<void(int)> everyTick_;
    int now_ = 0;
};
