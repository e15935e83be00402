// modelview MODEL [PNG] [--behind] [--distance METRES]
#include "ModelView.h"

#include <cstdlib>
#include <cstring>
#include <iostream>

int main(int argc, char** argv)
{
    NModelView::SOptions options;
    // Flags may stand anywhere among the names: the first plain argument becomes the model, the
    // second the picture, and further ones are dropped.
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--behind") == 0)
            options.behind = true;
        else if (std::strcmp(argv[i], "--distance") == 0 && i + 1 < argc)
            options.distance = std::strtof(argv[++i], nullptr);
        else if (options.model.empty())
            options.model = argv[i];
        else if (options.png.empty())
            options.png = argv[i];
    }
    if (options.model.empty())
    {
        std::cerr << "usage: modelview MODEL [PNG] [--behind] [--distance METRES]\n";
        // 2 marks a bad command line, apart from the 0 and 1 that Run returns.
        return 2;
    }
    return NModelView::Run(options, std::cout, std::cerr);
}
