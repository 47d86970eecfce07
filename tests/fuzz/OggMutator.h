// A libFuzzer mutator for Ogg files. libogg drops every page whose checksum
// is wrong, so byte-level mutations never reach the codec's headers: this one
// takes the input apart into its logical streams' packets, mutates one packet
// (the headers more often than the rest), and writes valid pages again. A
// quarter of the mutations stay at the byte level, so that the page reader
// still meets damage. A target includes this header once and defines
//     LLVMFuzzerCustomMutator(data, size, maxSize, seed)
// as `return QelFuzz::MutateOgg(data, size, maxSize, seed);`.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <ogg/ogg.h>
#include <random>
#include <vector>

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace QelFuzz
{
struct OggPacket
{
    int serial;
    int indexInStream; // 0 to 2 are the headers of the usual codecs
    std::vector<uint8_t> bytes;
    ogg_int64_t granule;
    bool endOfStream;
};

// The packets of every logical stream, in the order they complete.
inline std::vector<OggPacket> ReadOggPackets(const uint8_t* data, size_t size)
{
    std::vector<OggPacket> packets;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, long(size));
    if (buffer && size)
    {
        std::memcpy(buffer, data, size);
        ogg_sync_wrote(&sync, long(size));
    }
    std::map<int, ogg_stream_state> streams;
    std::map<int, int> counts;
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1)
    {
        const int serial = ogg_page_serialno(&page);
        auto found = streams.find(serial);
        if (found == streams.end())
        {
            found = streams.emplace(serial, ogg_stream_state()).first;
            ogg_stream_init(&found->second, serial);
        }
        if (ogg_stream_pagein(&found->second, &page) != 0)
            continue;
        ogg_packet packet;
        int result;
        while ((result = ogg_stream_packetout(&found->second, &packet)) != 0)
        {
            if (result < 0)
                continue; // a gap: the lost packet is gone
            packets.push_back(OggPacket{serial, counts[serial]++,
                                        std::vector<uint8_t>(packet.packet, packet.packet + packet.bytes),
                                        packet.granulepos, packet.e_o_s != 0});
        }
    }
    for (auto& stream : streams)
        ogg_stream_clear(&stream.second);
    ogg_sync_clear(&sync);
    return packets;
}

// Valid pages for the packets: each stream's headers on pages of their own,
// as encoders write them.
inline std::vector<uint8_t> WriteOggPackets(const std::vector<OggPacket>& packets)
{
    std::vector<uint8_t> out;
    std::map<int, ogg_stream_state> streams;
    auto append = [&out](const ogg_page& page)
    {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    };
    for (const OggPacket& source : packets)
    {
        auto found = streams.find(source.serial);
        const bool first = found == streams.end();
        if (first)
        {
            found = streams.emplace(source.serial, ogg_stream_state()).first;
            ogg_stream_init(&found->second, source.serial);
        }
        ogg_packet packet = {};
        packet.packet = const_cast<unsigned char*>(source.bytes.data());
        packet.bytes = long(source.bytes.size());
        packet.b_o_s = first ? 1 : 0;
        packet.e_o_s = source.endOfStream ? 1 : 0;
        packet.granulepos = source.granule;
        packet.packetno = source.indexInStream;
        ogg_stream_packetin(&found->second, &packet);
        ogg_page page;
        if (source.indexInStream < 3)
        {
            while (ogg_stream_flush(&found->second, &page))
                append(page);
        }
        else
        {
            while (ogg_stream_pageout(&found->second, &page))
                append(page);
        }
    }
    for (auto& stream : streams)
    {
        ogg_page page;
        while (ogg_stream_flush(&stream.second, &page))
            append(page);
        ogg_stream_clear(&stream.second);
    }
    return out;
}

inline size_t MutateOgg(uint8_t* data, size_t size, size_t maxSize, unsigned seed)
{
    std::minstd_rand random(seed);
    if (random() % 4 == 0)
        return LLVMFuzzerMutate(data, size, maxSize);
    std::vector<OggPacket> packets = ReadOggPackets(data, size);
    if (packets.empty())
        return LLVMFuzzerMutate(data, size, maxSize);
    // Half of the time one of the headers, else any packet.
    std::vector<size_t> headers;
    for (size_t i = 0; i < packets.size(); ++i)
        if (packets[i].indexInStream < 3)
            headers.push_back(i);
    const size_t chosen =
        !headers.empty() && random() % 2 ? headers[random() % headers.size()] : random() % packets.size();
    std::vector<uint8_t>& bytes = packets[chosen].bytes;
    const size_t room = bytes.size() + 64;
    bytes.resize(room);
    bytes.resize(LLVMFuzzerMutate(bytes.data(), room - 64, room));
    const std::vector<uint8_t> rebuilt = WriteOggPackets(packets);
    if (rebuilt.size() > maxSize)
        return LLVMFuzzerMutate(data, size, maxSize);
    std::memcpy(data, rebuilt.data(), rebuilt.size());
    return rebuilt.size();
}
} // namespace QelFuzz
