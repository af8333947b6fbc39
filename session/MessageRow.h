// One row of the message list: what the listing builds and the batch reads
// and marks. Texts are CP932.
#pragma once

#include <string>
#include <string_view>

struct MessageRow {
    std::string caption;  // message number on the server, decimal
    std::string date;     // "yyyy/mm/dd hh:nn:ss", receive/delete marks written over it
    std::string size;     // size in KB, possibly "* " in front
    std::string sender;
    std::string subject;
    std::string known;  // "yes", "yes !", "no", "no !"
    bool checked = false;
    // The unique ID the row was matched by; empty when IDs were off. Not
    // shown in the list; the text outputs for scripts carry it.
    std::string uniqueId;
};

// The message number a row's caption names; 0 when it names none.
int MessageNumberOf(const MessageRow& row);

// The KB of a size text ("12" or "* 12"): every "* " removed, the rest read
// as a decimal integer. False when it is none.
bool SizeKbOf(std::string_view sizeText, long long& kb);
