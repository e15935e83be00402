// modelview MODEL [PNG] [--behind]
#include "ModelView.h"

#include <cstring>
#include <iostream>

int main(int argc, char** argv)
{
    NModelView::SOptions options;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--behind") == 0)
            options.behind = true;
        else if (options.model.empty())
            options.model = argv[i];
        else if (options.png.empty())
            options.png = argv[i];
    }
    if (options.model.empty())
    {
        std::cerr << "usage: modelview MODEL [PNG] [--behind]\n";
        return 2;
    }
    return NModelView::Run(options, std::cout, std::cerr);
}
