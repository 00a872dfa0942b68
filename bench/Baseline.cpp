// What the host's times are measured against. Without an argument, an empty program linked with jsoncpp; with
// one, it parses that file and writes it out again.
#include <cstdio>
#include <fstream>
#include <json/json.h>

int main(int argc, char** argv)
{
    if (argc > 1) {
        Json::Value value;
        std::ifstream(argv[1]) >> value;
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "";
        std::puts(Json::writeString(builder, value).c_str());
    }
}
