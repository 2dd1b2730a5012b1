console.log('plain', 42, {a: [1, 2]});
console.warn('careful');
console.error('broken\nacross lines');
Promise.reject(new Error('nobody waits'));
setTimeout(function () { window.hybridReport = 'loaded'; }, 300);
throw new Error('thrown at load');
