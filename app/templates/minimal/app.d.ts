// The page's own globals, for editors and `tsc -p .` (hybrid.d.ts declares `hybrid`).
interface Window {
    /** What `hybridshell --report` prints once it is a string. */
    hybridReport?: string;
}
