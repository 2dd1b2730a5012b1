// Typed use of the page library: compiled with tsc --noEmit against the joined
// hybrid.d.ts, so a declaration that no longer fits how pages use the API fails the suite.

hybrid.exec((answer) => console.log(answer), (error) => console.error(error), 'EchoPlugin', 'echo', ['hi']);
const echoed: Promise<string> = hybrid.execPromise<string>('EchoPlugin', 'echo', ['hi']);
hybrid.require('hybrid/exec').setJsToNativeBridgeMode('message');
const mode: 'message' | 'hsbridge' | 'fragment' | 'xhr' = hybrid.require('hybrid/exec').getJsToNativeBridgeMode();
document.addEventListener('shellready', () => console.log(hybrid.shellReady));

export { echoed, mode };
