#pragma once
// The command line of dravik-cloud.
#include <string>
#include <vector>

#include "cloud/cloud_service.h"

namespace dravik::cloud {

struct CloudCommandLine {
    CloudOptions service;
    int control_port = -1;  // -1: no control port; 0: any free port
    std::vector<std::string> faults;
    bool help = false;
};

std::string cloud_usage();
// False with an error text naming the bad option.
bool parse_cloud_args(const std::vector<std::string>& args, CloudCommandLine& out,
                      std::string& error);

}  // namespace dravik::cloud
