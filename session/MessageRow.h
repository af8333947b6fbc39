// One row of the message list: what the listing builds and the batch reads
// and marks. Texts are CP932.
#pragma once

#include <string>

struct MessageRow {
    std::string caption;  // message number on the server, decimal
    std::string date;     // "yyyy/mm/dd hh:nn:ss", receive/delete marks written over it
    std::string size;     // size in KB, possibly "* " in front
    std::string sender;
    std::string subject;
    std::string known;  // "yes", "yes !", "no", "no !"
    bool checked = false;
};
