// IMain: the maker's interface of a program's main window object, with only a virtual
// destructor. The browser form keeps its owner's IMain part without using it.
#pragma once

class IMain {
public:
    virtual ~IMain() = default;
};
