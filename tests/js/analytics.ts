// The analytics module as a page uses it, games and shares included.
hybrid.analytics.pageStart('home');
hybrid.analytics.eventWithAttributes('buy', { item: 'book' }, 2);
hybrid.analytics.setLocation(52.52, 13.4);
hybrid.analytics.setEnabled(false);
hybrid.analytics.isEnabled().then((on: boolean) => console.log(on ? 'on' : 'off'));
const game = hybrid.analytics.game;
game.setUserLevelId(3);
game.startLevel('1-1');
game.pay(4.99, 1, 500);
game.pay(4.99, 1, 'gems', 50, 0.1);
game.bonus('gem', 1, 2, 9);
game.bonus(0.5, 1);
game.finishLevel();
game.failLevel('1-2');
const answer: Promise<unknown> = hybrid.analytics.social.shareCounts(
    [{ platformType: 'mastodon', postId: '42', param: { likes: 3 } }, { platformType: 'matrix' }],
    'launch');
answer.then((reply) => console.log(reply), (message) => console.log(message));
