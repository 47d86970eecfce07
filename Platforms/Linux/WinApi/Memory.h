// Virtual memory of the Windows API over mmap: a reservation is an
// inaccessible mapping, committing gives its pages access.
#pragma once
#include "Platforms/Linux/WinApi/WinTypes.h"

#define MEM_COMMIT 0x00001000
#define MEM_RESERVE 0x00002000
#define MEM_DECOMMIT 0x00004000
#define MEM_RELEASE 0x00008000

#define PAGE_NOACCESS 0x01
#define PAGE_READONLY 0x02
#define PAGE_READWRITE 0x04
#define PAGE_EXECUTE 0x10
#define PAGE_EXECUTE_READ 0x20
#define PAGE_EXECUTE_READWRITE 0x40

#ifndef ERROR_INVALID_ADDRESS
#define ERROR_INVALID_ADDRESS 487L
#endif

// MEM_RESERVE (optionally with MEM_COMMIT) at a null address makes a new
// reservation; MEM_COMMIT alone commits the pages covering
// [lpAddress, lpAddress + dwSize) of an existing reservation and answers the
// first of them. Null on failure (GetLastError tells why).
LPVOID WINAPI VirtualAlloc(LPVOID lpAddress, SIZE_T dwSize, DWORD flAllocationType, DWORD flProtect);

// MEM_DECOMMIT drops the contents and access of the covered pages;
// MEM_RELEASE (dwSize 0) gives back a whole reservation by its base address.
BOOL WINAPI VirtualFree(LPVOID lpAddress, SIZE_T dwSize, DWORD dwFreeType);
